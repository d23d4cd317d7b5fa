using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;

// Inventory management for the warehouse service.
/// <summary>
/// Keeps stock levels per article.
/// </summary>
namespace Acme.Warehouse
{
    public enum StockState : int
    {
        Unknown = 0,
        Available = 1,
        Reserved,
        OutOfStock = 3,
    }

    [Serializable]
    public class Article : IComparable<Article>
    {
        private readonly int _id;
        private string _name = "";
        private decimal _price;
        private static int _count = 0;
        public const int MaxQuantity = 10000;

        public event EventHandler PriceChanged;
        public event Action<object, string> Renamed;

        public Article(int id, string name)
        {
            _id = id;
            _name = name;
            _count += 1;
        }

        public int Id
        {
            get { return _id; }
        }

        public string Name
        {
            get
            {
                return _name;
            }
            set
            {
                var old = _name;
                _name = value;
                Renamed?.Invoke(this, old);
            }
        }

        public decimal Price
        {
            get
            {
                return _price;
            }
            private set
            {
                if (value < 0m)
                {
                    throw new ArgumentOutOfRangeException(nameof(value), "Price must not be negative");
                }
                _price = value;
                PriceChanged?.Invoke(this, EventArgs.Empty);
            }
        }

        public List<string> Tags { get; set; } = new List<string>();
        public int Quantity { get; set; } = 0;

        public static int Count
        {
            get { return _count; }
        }

        public int CompareTo(Article other)
        {
            if (other == null) return 1;
            return string.Compare(_name, other._name, StringComparison.OrdinalIgnoreCase);
        }

        public override string ToString()
        {
            var sb = new StringBuilder();
            sb.Append(_id).Append(": ").Append(_name);
            sb.AppendFormat(" ({0:C})", _price);
            return sb.ToString();
        }
    }

    public interface IStockStore : IDisposable
    {
        IReadOnlyList<Article> Items { get; }
        void Add(Article article);
        Article Find(int id);
        event EventHandler Changed;
    }

    public abstract class StoreBase : IStockStore
    {
        protected readonly List<Article> items = new List<Article>();

        public abstract void Add(Article article);

        public IReadOnlyList<Article> Items
        {
            get { return items.AsReadOnly(); }
        }

        public Article Find(int id)
        {
            return items.FirstOrDefault(a => a.Id == id);
        }

        public event EventHandler Changed;

        protected void OnChanged()
        {
            Changed?.Invoke(this, EventArgs.Empty);
        }

        public void Dispose()
        {
            items.Clear();
        }
    }

    public sealed class MemoryStore : StoreBase
    {
        public override void Add(Article article)
        {
            if (article == null)
            {
                throw new ArgumentNullException(nameof(article));
            }
            else if (items.Any(a => a.Id == article.Id))
            {
                throw new InvalidOperationException($"Article {article.Id} exists already");
            }
            else
            {
                items.Add(article);
            }
            OnChanged();
        }
    }

    public static class Reports
    {
        public static string Describe(StockState state)
        {
            switch (state)
            {
                case StockState.Available:
                    return "available";
                case StockState.Reserved:
                case StockState.Unknown:
                    return "on hold";
                default:
                    return "gone";
            }
        }

        public static string Bucket(int quantity)
        {
            if (quantity < 0) return "invalid";
            switch (quantity)
            {
                case 0:
                    return "empty";
                case int n when n >= 1 && n <= 9:
                    return "few";
                default:
                    return "many";
            }
        }

        public static void WriteReport(IStockStore store, string path)
        {
            using (var writer = new StreamWriter(path))
            {
                foreach (var article in store.Items.OrderBy(a => a.Name))
                {
                    writer.WriteLine(string.Format("{0,-20}{1,10:N2}", article.Name, article.Price));
                }
            }
        }

        public static decimal Total(IStockStore store)
        {
            decimal sum = 0;
            for (int i = 0; i <= store.Items.Count - 1; i += 1)
            {
                var a = store.Items[i];
                sum += a.Price * a.Quantity;
            }
            return sum;
        }

        public static void Main(string[] args)
        {
            var store = new MemoryStore();
            try
            {
                store.Add(new Article(1, "Bolt") { Quantity = 400 });
                store.Add(new Article(2, "Nut") { Quantity = 1200 });
                var names = store.Items.Select(a => a.Name).ToList();
                Console.WriteLine(string.Join(", ", names));
                Console.WriteLine("Total: " + Total(store).ToString("C"));
            }
            catch (ArgumentException ex) when (ex.ParamName != null)
            {
                Console.Error.WriteLine("bad argument: " + ex.ParamName);
            }
            catch (Exception ex)
            {
                Console.Error.WriteLine(ex.Message);
                throw;
            }
            finally
            {
                store.Dispose();
            }
        }
    }
}
